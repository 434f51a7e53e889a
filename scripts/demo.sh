#!/usr/bin/env bash
# Installs what the demo lacks, builds the plug-in and its tools without the tests, makes a sample
# series of four seconds and turns it into a lossless video through qorix-host, which reads every
# frame through the plug-in.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$ROOT/scripts/build-native.sh" --without-tests

host=$BUILD/native/qorix-host
sample=$BUILD/sample
# A fresh series each time: the plug-in counts every consecutive frame it finds.
rm -rf "$sample/frames"
mkdir -p "$sample"
say "making a sample series"
"$BUILD/native/qorix-make-series" "$sample/frames" shot --frames 96 --width 640 --height 360

say "qorix-host info"
"$host" info "$sample/frames/shot0001.png"

say "qorix-host check"
"$host" check "$sample/frames/shot0001.png"

say "qorix-host video"
# The video of an earlier demo is the demo's own, made anew with its series.
"$host" video "$sample/frames/shot0001.png" "$sample/sample.mkv" --fps 24 -y

cat <<DONE

The series:  $sample/frames/shot0001.png ... shot0096.png
The video:   $sample/sample.mkv (FFV1 in Matroska, lossless, 24 frames/s)
Play it:     ffplay $sample/sample.mkv
Or pipe:     $host raw $sample/frames/shot0001.png | ffplay -f rawvideo -pix_fmt bgr24 -video_size 640x360 -framerate 24 -
DONE
