#pragma once
// The about box TAboutBox: the program's name, version and authors, with four
// link labels that open their targets (Label4Click).
// Created once at start and hidden between its modal showings.
//
// Keys: Esc, Enter and Space close the box; other keys do nothing. No control
// of the box takes the keyboard focus, so every key reaches the box itself.
//
// Decisions:
// - The link targets are this project's own placeholders (kAboutLinks). The
//   organisation's site is kept as a bare host name and opened as https://.
// - The box's gray background is not see-through: a transparent window needs
//   a compositing desktop, and the two panels read as well on gray.

#include <QDialog>
#include <QLabel>
#include <QUrl>

class TAppContext;
class QFrame;
class QToolButton;

// A blue label with the hand cursor that reports a click; Tag says which link.
class TLinkLabel : public QLabel {
    Q_OBJECT
  public:
    TLinkLabel(const QString& Caption, int Tag, QWidget* Parent = nullptr);
    int Tag;
  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* Event) override;
};

struct TAboutLinks {
    QString AuthorMailbox;  // tag 1 (the questionnaire's recipient too)
    QString SecondMailbox;  // tag 2
    QString OrgName;        // tag 3's caption
    QString OrgHost;        // tag 3's target, a bare host name
    QString UpdateHost;     // tag 4's caption
    QString UpdateUrl;      // tag 4's target, a full address
};
extern const TAboutLinks kAboutLinks;

class TAboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutBox(TAppContext& Context, QWidget* Parent = nullptr);

    // The target opened for a link label's tag (1 to 4); empty for others.
    static QUrl LinkTarget(int Tag);

    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Label5 = nullptr;
    TLinkLabel* Label4 = nullptr;    // tag 1
    TLinkLabel* Comments = nullptr;  // tag 2
    TLinkLabel* Label6 = nullptr;    // tag 3
    QLabel* Label8 = nullptr;
    TLinkLabel* Label9 = nullptr;  // tag 4
    QToolButton* SpeedButton1 = nullptr;

    // A click on a link label: opens its target (Help::OpenUrl); failures pass
    // silently.
    void Label4Click(TLinkLabel* Sender);
    void SpeedButton1Click();

  protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

    TAppContext& Ctx;
};
