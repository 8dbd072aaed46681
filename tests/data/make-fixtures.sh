#!/usr/bin/env bash
# Remakes the MP3 fixtures of this folder (needs sox, lame and python3).
# The committed files are the reference; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 1.5 s of a 440 Hz sine, mono, 22050 Hz, MPEG-2 layer III at 32 kbit/s.
sox -n -r 22050 -c 1 "$tmp/sine.wav" synth 1.5 sine 440 vol 0.5
lame --quiet --noreplaygain -m m -b 32 "$tmp/sine.wav" notag.mp3
lame --quiet --noreplaygain -m m -b 32 --id3v2-only --id3v2-latin1 \
  --tt "Second Song" --ta "Example Band" "$tmp/sine.wav" "$tmp/v2.mp3"

python3 - "$tmp/v2.mp3" <<'PY'
import sys

def field(text, width):
    data = text.encode("cp1251")
    assert len(data) <= width
    return data + b"\0" * (width - len(data))

def tag(title, artist, album, year, comment, track, genre):
    t = b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4)
    if track is None:          # ID3v1.0: a comment of 30 bytes
        t += field(comment, 30)
    else:                      # ID3v1.1: 28 bytes of comment, 0, track
        t += field(comment, 28) + bytes([0, track])
    t += bytes([genre])
    assert len(t) == 128
    return t

audio = open("notag.mp3", "rb").read()
assert not audio.startswith(b"ID3") and audio[-128:-125] != b"TAG"
open("tagged.mp3", "wb").write(
    audio + tag("Песня", "Группа", "Альбом", "2003", "Тест", 3, 17))

v2 = open(sys.argv[1], "rb").read()
assert v2.startswith(b"ID3") and v2[-128:-125] != b"TAG"
open("id3v2.mp3", "wb").write(
    v2 + tag("Second Song", "Example Band", "Fixtures", "1999",
             "A comment of thirty bytes, ok.", None, 8))
PY
