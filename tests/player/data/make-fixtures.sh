#!/usr/bin/env bash
# Remakes the player's own fixture (needs sox and lame). The committed file is
# the reference; run this only to change it.
#
# gapless.mp3: 0.73 s of a 440 Hz sine (32193 samples), mono, 44100 Hz, MPEG-1
# layer III at 64 kbit/s. Its frames are large enough for LAME's Info header,
# which records the encoder delay and padding, so the exact sample count of
# the source can be recovered from the file.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 1 "$tmp/sine.wav" synth 0.73 sine 440 vol 0.5
lame --quiet --noreplaygain -m m -b 64 "$tmp/sine.wav" gapless.mp3
