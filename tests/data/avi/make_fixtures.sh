#!/usr/bin/env bash
# Makes the AVI fixtures with GStreamer's own muxer, and raw RGB and PCM dumps of the same
# frames and sound to compare against. Each fixture's pipeline is written beside it as
# <fixture>.pipeline. Run from this folder.
set -euo pipefail
cd "$(dirname "$0")"
video="videotestsrc pattern=smpte num-buffers=3 ! video/x-raw,width=64,height=48,framerate=10/1"
audio_s16="audiotestsrc wave=sine freq=440 samplesperbuffer=800 num-buffers=2 ! audio/x-raw,format=S16LE,rate=8000,channels=2"
audio_u8="audiotestsrc wave=saw freq=300 samplesperbuffer=800 num-buffers=2 ! audio/x-raw,format=U8,rate=8000,channels=1"

make() {  # name, pipeline
  echo "gst-launch-1.0 -q $2" > "$1.pipeline"
  eval "gst-launch-1.0 -q $2"
}

for format in BGR I420 YUY2 GRAY8; do
  lower=$(echo "$format" | tr 'A-Z' 'a-z')
  make "gst_${lower}.avi" "$video,format=$format ! avimux ! filesink location=gst_${lower}.avi"
  make "gst_${lower}_%d.rgb" "$video,format=$format ! videoconvert ! video/x-raw,format=RGB ! multifilesink location=gst_${lower}_%d.rgb"
done
make gst_mjpeg.avi "$video,format=I420 ! jpegenc quality=85 ! avimux ! filesink location=gst_mjpeg.avi"
make "gst_mjpeg_%d.rgb" "$video,format=I420 ! jpegenc quality=85 ! jpegdec ! videoconvert ! video/x-raw,format=RGB ! multifilesink location=gst_mjpeg_%d.rgb"
make gst_bgr_s16.avi "$video,format=BGR ! mux. $audio_s16 ! mux. avimux name=mux ! filesink location=gst_bgr_s16.avi"
make gst_s16.raw "$audio_s16 ! filesink location=gst_s16.raw"
make gst_bgr_u8.avi "$video,format=BGR ! mux. $audio_u8 ! mux. avimux name=mux ! filesink location=gst_bgr_u8.avi"
make gst_u8.raw "$audio_u8 ! filesink location=gst_u8.raw"
