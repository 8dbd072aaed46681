#include "trimtag.h"

TTrimOutcome TrimTagFile(TTagStore& Store, const QString& Path, TSongInfo& Song) {
    Store.ReadSongInfo(Path, Song);
    switch (Song.Status) {
        case ssTagRead:
        case ssHeldByPlayer:
            return Store.WriteSongInfo(Path, Song) ? TTrimOutcome::Rewritten
                                                   : TTrimOutcome::WriteFailed;
        case ssNotMp3:
            return TTrimOutcome::NotMp3;
        case ssNoTag:
            return TTrimOutcome::NoTag;
        default:
            return TTrimOutcome::Unavailable;
    }
}

TTrimOutcome TrimTagFile(TTagStore& Store, const QString& Path) {
    TSongInfo Song;
    return TrimTagFile(Store, Path, Song);
}
