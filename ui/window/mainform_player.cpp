// The player on the main window's side. InitPlayer makes the player unit
// (TPlayerGroup: the device, the player and its adapters to the player group,
// the file list, the captions and the tray) and hands the player to the tag
// store (Ctx.SetPlayer). The handlers below are the window's entry points; an
// error of the device (a file that cannot be opened) goes to the application's
// error box from here, so no exception leaves a player handler.
#include "window/mainform.h"

#include "platform/application.h"
#include "platform/prompts.h"
#include "playback/playergroup.h"
#include "window/mainform_keyboard.h"

#include <QSlider>

void TMainForm::InitPlayer() {
    PlayerUnit = new TPlayerGroup(
        Ctx, PanelPlayer, this, abfTrayIcon1, Browser, [this] { ShowInfoClick(); }, this);
}

void TMainForm::PlayBtnClick() {
    if (PlayerUnit != nullptr) {
        RunHandler(Ctx.Prompts, [this] { PlayerUnit->Player().PlayBtnClick(); });
    }
}

void TMainForm::PauseBtnClick() {
    if (PlayerUnit != nullptr) {
        RunHandler(Ctx.Prompts, [this] { PlayerUnit->Player().PauseBtnClick(); });
    }
}

void TMainForm::StopBtnClick() {
    if (PlayerUnit != nullptr) {
        RunHandler(Ctx.Prompts, [this] { PlayerUnit->Player().StopBtnClick(); });
    }
}

// The file list pop-up's "Найти играемый файл" (Alt+D while the list has the focus).
void TMainForm::FindPlayingClick() {
    if (PlayerUnit != nullptr) {
        RunHandler(Ctx.Prompts, [this] { PlayerUnit->Player().FindPlayingClick(); });
    }
}

// The slider's changes reach the player through the unit's own connection to
// TrackBar1; this entry point seeks to the slider's current position.
void TMainForm::TrackBar1Change() {
    if (PlayerUnit != nullptr) {
        const int Value = PanelPlayer->TrackBar1->value();
        RunHandler(Ctx.Prompts, [this, Value] { PlayerUnit->Player().TrackBar1Change(Value); });
    }
}

// Timer1, every 1000 ms: the player's clock (time, slider, the end of a track
// and the next file), then the square's step. When the next file cannot be
// opened, the error box shows and the square does not move on that tick.
void TMainForm::Timer1Timer() {
    if (PlayerUnit != nullptr &&
        !RunHandler(Ctx.Prompts, [this] { PlayerUnit->Player().Timer1Timer(); })) {
        return;
    }
    MoveSquare(*this);
}

// The file list's double click with at least one item selected: the player's
// pause flag is cleared, then PlayBtnClick: the selected file starts anew.
void TMainForm::FileLBDblClick() {
    if (PlayerUnit != nullptr) {
        RunHandler(Ctx.Prompts, [this] { PlayerUnit->Player().FileLBDblClick(); });
    }
}
