#pragma once
// A one-line label that shortens a text too long for its width with "…" at
// the end instead of cutting it mid-letter. text() stays the whole text; the
// label asks its layout for the room of the whole text but takes less.

#include <QLabel>

class TElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TElidedLabel(const QString& Text = {}, QWidget* Parent = nullptr);

    // The text as the label shows it at its present width.
    QString ShownText() const;

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* Event) override;
};
