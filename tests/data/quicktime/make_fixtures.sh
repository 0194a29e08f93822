#!/usr/bin/env bash
# Makes the QuickTime fixtures with GStreamer's own muxer, and raw RGB and PCM dumps of
# the same frames and sound to compare against. Each fixture's pipeline is written beside
# it as <fixture>.pipeline. Run from this folder.
set -euo pipefail
cd "$(dirname "$0")"
video="videotestsrc pattern=smpte num-buffers=3 ! video/x-raw,width=64,height=48,framerate=10/1"
tone="audiotestsrc wave=sine freq=440 samplesperbuffer=800 num-buffers=2"

make() {  # name, pipeline
  echo "gst-launch-1.0 -q $2" > "$1.pipeline"
  eval "gst-launch-1.0 -q $2"
}

make gst_rgb.mov "$video,format=RGB ! qtmux ! filesink location=gst_rgb.mov"
make "gst_rgb_%d.rgb" "$video,format=RGB ! multifilesink location=gst_rgb_%d.rgb"
make gst_2vuy.mov "$video,format=UYVY ! qtmux ! filesink location=gst_2vuy.mov"
make "gst_2vuy_%d.rgb" "$video,format=UYVY ! videoconvert ! video/x-raw,format=RGB ! multifilesink location=gst_2vuy_%d.rgb"
make gst_jpeg.mov "$video,format=I420 ! jpegenc quality=85 ! qtmux ! filesink location=gst_jpeg.mov"
make "gst_jpeg_%d.rgb" "$video,format=I420 ! jpegenc quality=85 ! jpegdec ! videoconvert ! video/x-raw,format=RGB ! multifilesink location=gst_jpeg_%d.rgb"
make gst_png.mov "$video,format=RGB ! pngenc ! qtmux ! filesink location=gst_png.mov"
for format in S16LE S16BE U8; do
  lower=$(echo "$format" | tr 'A-Z' 'a-z')
  caps="audio/x-raw,format=$format,rate=8000,channels=2"
  make "gst_${lower}.mov" "$tone ! $caps ! qtmux ! filesink location=gst_${lower}.mov"
  make "gst_${lower}.raw" "$tone ! $caps ! filesink location=gst_${lower}.raw"
done
for law in mulaw alaw; do
  make "gst_${law}.mov" "$tone ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! ${law}enc ! qtmux ! filesink location=gst_${law}.mov"
  make "gst_${law}.raw" "$tone ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! ${law}enc ! ${law}dec ! filesink location=gst_${law}.raw"
done
make gst_rgb_s16le.mov "$video,format=RGB ! mux. audiotestsrc wave=sine freq=440 samplesperbuffer=2205 num-buffers=12 ! audio/x-raw,format=S16LE,rate=22050,channels=1 ! mux. qtmux name=mux ! filesink location=gst_rgb_s16le.mov"
