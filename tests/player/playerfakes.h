/*
 * Replaces the window in the player tests without any widgets. The player calls the view's
 * setters, which store what they get in public fields for a test to compare. The slider alone
 * closes a loop: a changed position goes back to the player's TrackBar1Change at once, inside the
 * setter. The list answers from entries and a selection that the test puts in by hand, and notes
 * which entry was focused.
 */
#pragma once
// Fakes of the window's side of the player: the player group's controls and
// captions, and the file list.

#include "player.h"
#include "playerview.h"

#include <QFileInfo>
#include <QList>
#include <QString>

class TFakePlayerView final : public IPlayerView {
  public:
    TPlayer* Player = nullptr;  // receives slider changes, as the widget's signal would

    QString PlayerCaption = QStringLiteral("Проигрыватель");
    QString WindowCaption = QStringLiteral("Melvarin");
    QString ApplicationTitle = QStringLiteral("Melvarin");
    QString TrayHint = QStringLiteral("Melvarin");
    QString CurTime;
    QString AllTime;
    bool SeparatorVisible = false;
    int Slider = 0;
    TPlayerButton Down = TPlayerButton::Stop;
    int ShowInfoCount = 0;

    void SetPlayerCaption(const QString& Text) override { PlayerCaption = Text; }
    void SetWindowCaption(const QString& Text) override { WindowCaption = Text; }
    void SetApplicationTitle(const QString& Text) override { ApplicationTitle = Text; }
    void SetTrayHint(const QString& Text) override { TrayHint = Text; }
    void SetCurTime(const QString& Text) override { CurTime = Text; }
    void SetAllTime(const QString& Text) override { AllTime = Text; }
    void SetSeparatorVisible(bool Visible) override { SeparatorVisible = Visible; }
    void SetSliderPosition(int Position) override {
        // An unchanged position sends no notification. Slider is stored before the player is told,
        // so a nested call with the same value ends here.
        if (Position == Slider) {
            return;
        }
        Slider = Position;
        if (Player != nullptr) {
            Player->TrackBar1Change(Position);
        }
    }
    void SetButtonDown(TPlayerButton Button) override { Down = Button; }
    void ShowInfo() override { ++ShowInfoCount; }

    // The user moves the slider.
    void MoveSlider(int Position) { SetSliderPosition(Position); }
};

class TFakePlayList final : public IPlayList {
  public:
    struct TEntry {
        QString Caption;
        QString Path;
    };
    QList<TEntry> Entries;
    // -1 means no entry, for Focused as well.
    int Selected = -1;
    int Focused = -1;

    // The caption is the bare file name, so /one/song.mp3 and /two/song.mp3 both show as song.mp3.
    void Add(const QString& Path) { Entries.append({QFileInfo(Path).fileName(), Path}); }

    int Count() const override { return int(Entries.size()); }
    QString Caption(int Index) const override { return Entries.at(Index).Caption; }
    QString FullPath(int Index) const override { return Entries.at(Index).Path; }
    int FirstSelected() const override { return Selected; }
    void FocusEntry(int Index) override { Focused = Index; }
};
