#include "trimtag.h"

TTrimOutcome TrimTagFile(TTagStore& Store, const QString& Path, TSongInfo& Song, Fs::TError* Why) {
    // The common case, an MP3 file nobody else holds, under one open.
    switch (Store.RewriteTrimmed(Path, Song, Why)) {
        case TRewriteResult::Written:
            return TTrimOutcome::Rewritten;
        case TRewriteResult::NoTag:
            return TTrimOutcome::NoTag;
        case TRewriteResult::WriteFailed:
            return TTrimOutcome::WriteFailed;
        case TRewriteResult::NotOpened:
            break;
    }
    // The rest read first: the record tells what the file is and who holds it.
    Store.ReadSongInfo(Path, Song, Why);
    switch (Song.Status) {
        case ssTagRead:
        case ssHeldByPlayer:
            return Store.WriteSongInfo(Path, Song, Why) ? TTrimOutcome::Rewritten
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
