# The independent side of the ID3v2 interop test: mutagen writes the tags that
# other programs write, and reads back what melvarin-cli left.
#   interop.py make SHAPE FILE   give FILE an ID3v2 tag of the named shape
#   interop.py dump FILE         print the tag as one JSON object
import hashlib
import json
import struct
import sys
import zlib

from mutagen.id3 import (APIC, COMM, ID3, TALB, TCON, TDRC, TIT2, TPE1, TPE2, TRCK, TXXX,
                         TYER, USLT)



def png():
    """A 1x1 PNG: a picture every reader accepts."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


def cp1251(text):
    """Windows-1251 bytes as the Latin-1 text an old writer put into the frame."""
    return text.encode("cp1251").decode("latin-1")


def make(shape, path):
    t = ID3()
    if shape == "v23":
        t.add(TIT2(encoding=1, text="Old title"))
        t.add(TPE1(encoding=1, text="Старый исполнитель"))
        t.add(TYER(encoding=1, text="1999"))
        t.save(path, v2_version=3, v1=0)
    elif shape == "v24":
        t.add(TIT2(encoding=3, text="Старое название"))
        t.add(TDRC(encoding=3, text="1999-01-02"))
        t.add(TCON(encoding=3, text="Jazz"))
        t.save(path, v2_version=4, v1=0)
    elif shape == "latin1":
        t.add(TIT2(encoding=0, text=cp1251("Старое название")))
        t.add(TPE1(encoding=0, text=cp1251("Группа крови")))
        t.add(TPE2(encoding=0, text=cp1251("Исполнитель альбома")))
        t.add(COMM(encoding=0, lang="rus", desc="", text=cp1251("Старый комментарий")))
        t.save(path, v2_version=3, v1=0)
    elif shape == "media":
        t.add(TIT2(encoding=1, text="Old"))
        t.add(APIC(encoding=1, mime="image/png", type=3, desc="Обложка", data=png()))
        t.add(USLT(encoding=1, lang="rus", desc="", text="Слова песни\nвторая строка"))
        t.add(TXXX(encoding=1, desc="REPLAYGAIN_TRACK_GAIN", text="-6.50 dB"))
        t.save(path, v2_version=3, v1=0)
    elif shape == "tight":
        t.add(TIT2(encoding=1, text="Old"))
        t.save(path, v2_version=3, v1=0, padding=lambda info: 0)
    else:
        raise SystemExit("unknown shape " + shape)


def dump(path):
    t = ID3(path)
    out = {"version": "2.%d" % t.version[1], "encodings": {}}
    for key in ("TIT2", "TPE1", "TPE2", "TALB", "TDRC", "TRCK", "TCON"):
        frame = t.get(key)
        out[key] = str(frame) if frame else ""
        if frame:
            out["encodings"][key] = int(frame.encoding)
    comments = [c for c in t.getall("COMM") if c.desc == ""]
    out["COMM"] = str(comments[0]) if comments else ""
    out["pictures"] = [hashlib.sha256(p.data).hexdigest() + " " + p.desc
                       for p in t.getall("APIC")]
    out["lyrics"] = [u.text for u in t.getall("USLT")]
    out["txxx"] = [f.desc + "=" + str(f) for f in t.getall("TXXX")]
    print(json.dumps(out, ensure_ascii=False))


if sys.argv[1] == "make":
    make(sys.argv[2], sys.argv[3])
else:
    dump(sys.argv[2])
