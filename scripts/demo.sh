#!/usr/bin/env bash
# Installs what the demo lacks, builds the plug-in and its tools without the tests, makes a sample
# series of four seconds with a gap and a damaged frame, checks it, makes a contact sheet of it
# and turns it into a lossless video through qorix-host, which reads every frame through the
# plug-in.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$ROOT/scripts/build-native.sh" --without-tests

host=$BUILD/native/qorix-host
sample=$BUILD/sample
# A fresh series each time: the plug-in counts every consecutive frame it finds.
rm -rf "$sample/frames"
mkdir -p "$sample"
say "making a sample series"
"$BUILD/native/qorix-make-series" "$sample/frames" shot --frames 96 --width 640 --height 360
# Something for check and the sheet to show: a gap of two frames, and a frame cut short.
rm "$sample/frames/shot0041.png" "$sample/frames/shot0042.png"
head -c 4000 "$sample/frames/shot0070.png" >"$sample/frames/shot0070.png.part"
mv "$sample/frames/shot0070.png.part" "$sample/frames/shot0070.png"

say "qorix-host info"
"$host" info "$sample/frames/shot0001.png"

say "qorix-host check"
# Status 3: check found the gap and the damaged frame, and listed them.
"$host" check "$sample/frames/shot0001.png" || [ $? -eq 3 ]

say "qorix-host sheet"
# The sheet of an earlier demo is the demo's own too; status 3 again, for the same frames.
"$host" sheet "$sample/frames/shot0001.png" "$sample/sheet.png" -y || [ $? -eq 3 ]

say "qorix-host video"
# Black stands in for the missing and damaged frames, so the timing holds; status 3 says so.
"$host" video "$sample/frames/shot0001.png" "$sample/sample.mkv" --fps 24 --bad-frames black -y ||
    [ $? -eq 3 ]

cat <<DONE

The series:  $sample/frames/shot0001.png ... shot0096.png (shot0041.png and shot0042.png
             missing, shot0070.png cut short)
The sheet:   $sample/sheet.png (every frame, numbered; missing ones crossed, the damaged one
             outlined)
The video:   $sample/sample.mkv (FFV1 in Matroska, lossless, 24 frames/s; black where frames
             are missing or damaged)
Play it:     ffplay $sample/sample.mkv
Or pipe:     $host raw $sample/frames/shot0001.png --bad-frames black | ffplay -f rawvideo -pix_fmt bgr24 -video_size 640x360 -framerate 24 -
DONE

say "qorix-host check --html"
# The same check as one page that any browser opens from disk; status 3 for the same frames.
"$host" check "$sample/frames/shot0001.png" --html "$sample/check.html" -y || [ $? -eq 3 ]
# Its first screen as a picture, where Chromium is installed (the tests install it).
if command -v chromium >/dev/null; then
    rm -rf "$sample/browser"
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
        --window-size=1000,700 --user-data-dir="$sample/browser" \
        --screenshot="$sample/check-page.png" "file://$sample/check.html" >/dev/null 2>&1 || true
    rm -rf "$sample/browser"
fi
cat <<DONE
The page:    $sample/check.html (counts, a timeline, each problem frame beside its neighbours,
             the gap's files, a contact sheet; open it in any browser)
DONE
