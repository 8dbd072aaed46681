#pragma once
// The devices an operation recorded, as they are mounted now.
//
// The journal knows a file by its device number and inode. A volume mounted
// again may come back under another number (a FUSE mount gets a new one each
// time, a USB stick plugged in again may become another block device); with
// each device it touched an operation recorded the key of its volume
// (volumekey.h). Before the repair or the undo looks at the files, each
// recorded number is turned into the one the same volume has now:
// - the number still names the volume of the key: it stays;
// - exactly one device mounted now has the key: its number is taken;
// - another volume, whose key is of the same kind, has the number now and
//   none has the key (the volume is not mounted): no file counts as the
//   recorded one, whatever its inode;
// - else (no key recorded, as in an older journal; no key to be had now; the
//   volume mounted twice): the number stays, and the files are judged by it
//   as they always were.
// Only the device number changes; the inode, the sizes and the bytes are
// checked as before.

#include "changejournal.h"
#include "journaldb.h"
#include "volumekey.h"

#include <QHash>

#include <optional>
#include <vector>

class TDeviceMap {
  public:
    // A number that names no device: files mapped to it match no file.
    static constexpr quint64 kNoDevice = ~quint64(0);

    TDeviceMap() = default;
    TDeviceMap(const std::vector<TVolumeRow>& Recorded, Fs::TVolumeKeys& Now);

    // The number the recorded device has now.
    quint64 Now(quint64 Recorded) const { return Moved.value(Recorded, Recorded); }
    // A change as its files are numbered now.
    void Apply(TChange& C) const;
    void Apply(Fs::TStat& File) const { File.Device = Now(File.Device); }
    bool IsEmpty() const { return Moved.isEmpty(); }

  private:
    QHash<quint64, quint64> Moved;
};

// The map of Op's devices; Keys is read from the system the first time an
// operation has recorded volumes, and kept for the next ones.
TDeviceMap DeviceMapOf(TJournalDb& Db, qint64 Op, std::optional<Fs::TVolumeKeys>& Keys);
