#pragma once
// The fill dialog TFillForm.
// Created once at start and hidden between its modal showings, so its controls
// keep their states. A shell until its own issue fills it.

#include <QDialog>

class TAppContext;

class TFillForm : public QDialog {
    Q_OBJECT
  public:
    explicit TFillForm(TAppContext& Context, QWidget* Parent = nullptr);

  protected:
    TAppContext& Ctx;
};
