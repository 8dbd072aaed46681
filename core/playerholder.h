#pragma once
// What the tag writers need from the player: while it plays or pauses a file it
// holds the file open, and a writer must take the file over and hand it back.

#include "songinfo.h"

#include <QString>

class IPlayerFileHolder {
  public:
    virtual ~IPlayerFileHolder() = default;
    // The file name set on the player (it stays set after the player stops);
    // empty when nothing was ever loaded.
    virtual QString PlayerFileName() const = 0;
    // The record of the file loaded in the player.
    virtual TSongInfo PlayingSong() const = 0;
    // Whether the player holds its file open now. A reader's lock is shared,
    // so the player's lock no longer refuses the program's own reads: the
    // tag store asks here instead. A holder that locks its file exclusively
    // (as tests' stand-ins do) is found by its lock and may answer false.
    virtual bool HoldsPlayerFile() const { return false; }
    // Pauses, takes the position, stops (closing the file); returns the position in ms.
    virtual qint32 ReleasePlayerFile() = 0;
    // Opens FileName again (re-reading PlayingSong) and plays on from Position ms.
    virtual void PlayFile(qint32 Position, const QString& FileName) = 0;
};

// The holder used where no player exists: it holds nothing.
class TNoPlayer final : public IPlayerFileHolder {
  public:
    QString PlayerFileName() const override { return {}; }
    TSongInfo PlayingSong() const override { return {}; }
    qint32 ReleasePlayerFile() override { return 0; }
    void PlayFile(qint32, const QString&) override {}
};
