#include "devicemap.h"

TDeviceMap::TDeviceMap(const std::vector<TVolumeRow>& Recorded, Fs::TVolumeKeys& Keys) {
    for (const TVolumeRow& V : Recorded) {
        if (V.Key.isEmpty()) {
            continue;
        }
        const QString KeyNow = Keys.KeyOf(V.Device);
        if (KeyNow == V.Key) {
            continue;
        }
        const QList<quint64> Devices = Keys.DevicesOf(V.Key);
        if (Devices.size() == 1) {
            Moved.insert(V.Device, Devices.first());
        } else if (Devices.isEmpty() && !KeyNow.isEmpty() &&
                   Fs::TVolumeKeys::KindOf(KeyNow) == Fs::TVolumeKeys::KindOf(V.Key)) {
            // A key of another kind may be the same volume seen otherwise (a
            // link by UUID made since): only a key of the same kind tells.
            Moved.insert(V.Device, kNoDevice);
        }
    }
}

void TDeviceMap::Apply(TChange& C) const {
    if (Moved.isEmpty()) {
        return;
    }
    Apply(C.File);
    if (C.NewFile.Inode != 0) {
        Apply(C.NewFile);
    }
}

TDeviceMap DeviceMapOf(TJournalDb& Db, qint64 Op, std::optional<Fs::TVolumeKeys>& Keys) {
    const std::vector<TVolumeRow> Volumes = Db.Volumes(Op);
    if (Volumes.empty()) {
        return {};
    }
    if (!Keys) {
        Keys.emplace();
    }
    return TDeviceMap(Volumes, *Keys);
}
