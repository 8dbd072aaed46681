#pragma once
// The frames of an ID3v2 tag (versions 2.2, 2.3 and 2.4) walked byte by byte:
// the header, the extended header, each frame's header and data, the padding
// and the footer. A walk accounts for every byte of the tag or says what it
// could not account for; a tag that does not walk is never written.
//
// The walk undoes the unsynchronisation of a 2.2 or 2.3 tag (the whole tag is
// unsynchronised there), so the frames are seen as their writer meant them;
// a 2.4 tag unsynchronises frame by frame, and its frames are kept raw.
// Sizes of 2.4 frames are synchsafe; a size that is not (some writers put
// plain sizes into 2.4 tags) is taken as plain when only that reading lands
// on the next frame.

#include <QByteArray>
#include <QList>
#include <QString>

namespace Id3v2 {

struct TFrame {
    QByteArray Id;     // "TIT2"; "TT2" in version 2.2
    QByteArray Bytes;  // the frame as the tag holds it: header and data
    int HeaderSize = 10;
    quint16 Flags = 0;  // the two flag bytes of 2.3 and 2.4 frames

    QByteArray Data() const { return Bytes.mid(HeaderSize); }
};

struct TLayout {
    int Version = 0;              // major version: 2, 3 or 4
    QByteArray Header;            // the 10 header bytes as they were
    QByteArray Extended;          // the extended header's bytes (after unsynchronisation is undone)
    QList<TFrame> Frames;         // in their order
    qint64 TagSize = 0;           // the whole tag on disk: header, body, footer
    bool Unsynchronised = false;  // 2.2 / 2.3: the body was unsynchronised
    QString Problem;              // empty when every byte is accounted for; else why not

    bool Walked() const { return Problem.isEmpty(); }
};

// Walks the whole tag in Tag (it starts with the header).
TLayout Walk(const QByteArray& Tag);

// The tag of Layout with Frames instead of its frames: header, extended
// header (its padding size and checksum brought up to date), the frames in
// their order, zero padding up to MinSize bytes where they fit, the footer.
QByteArray Assemble(const TLayout& Layout, const QList<TFrame>& Frames, qint64 MinSize);

// A new frame of Layout's version: header (flags 0) and Data.
TFrame MakeFrame(int Version, const QByteArray& Id, const QByteArray& Data);

// The data of a frame as its writer meant it: a 2.4 frame's unsynchronisation
// undone and its data length indicator skipped. Empty with Readable false for
// compressed or encrypted data.
QByteArray PlainData(int Version, const TFrame& Frame, bool& Readable);

}  // namespace Id3v2
