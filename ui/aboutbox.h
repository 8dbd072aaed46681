#pragma once
// The about box TAboutBox.
// Created once at start and hidden between its modal showings, so its controls
// keep their states. A shell until its own issue fills it.

#include <QDialog>

class TAppContext;

class TAboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutBox(TAppContext& Context, QWidget* Parent = nullptr);

  protected:
    TAppContext& Ctx;
};
