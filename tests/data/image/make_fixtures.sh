#!/usr/bin/env bash
# Makes the still-image fixtures with ImageMagick (6.9). Each picture is 23 x 17 pixels: a
# colour ramp with a white mark near the top-left corner, so a flip or mirror shows.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 23x17 gradient:'#ff4000-#0040ff' -fill white -draw 'rectangle 2,1 7,3' -fill black -draw 'point 20,14' -depth 8 \
  base.miff
convert base.miff -type TrueColor BMP3:bmp24.bmp
convert base.miff -colors 200 -type Palette -compress None BMP3:bmp8.bmp
convert base.miff -colors 200 -type Palette -compress RLE BMP3:bmp8rle.bmp
convert base.miff -colors 200 -type Palette pcx8.pcx
# ImageMagick writes a TGA's rows top first under a bottom-up header; flipping first makes
# files that hold the picture the right way up.
convert base.miff -flip -type TrueColor -compress None tga24.tga
convert base.miff -flip -type TrueColor -compress RLE tga24rle.tga
convert base.miff \( -size 23x17 gradient:white-black \) -alpha off -compose CopyOpacity -composite -flip -depth 8 \
  -compress None tga32.tga
convert base.miff -colors 200 -type Palette PNG8:png8.png
convert base.miff -type TrueColor PNG24:png24.png
convert base.miff \( -size 23x17 gradient:white-black \) -alpha off -compose CopyOpacity -composite -depth 8 PNG32:png32.png
convert base.miff -type TrueColor -compress None tiff_none.tif
convert base.miff -type TrueColor -compress LZW tiff_lzw.tif
convert base.miff -type TrueColor -compress Zip tiff_zip.tif
convert base.miff -type TrueColor -compress RLE tiff_packbits.tif
convert base.miff \( -size 23x17 gradient:white-black \) -alpha off -compose CopyOpacity -composite -depth 8 -compress None tiff_alpha.tif
convert base.miff -colorspace Gray \( -size 23x17 gradient:white-black \) -alpha off -compose CopyOpacity -composite -depth 8 \
  -compress None tiff_grey_alpha.tif
convert base.miff -quality 90 jpeg_baseline.jpg
convert base.miff -quality 90 -interlace Plane jpeg_progressive.jpg
convert base.miff -colorspace Gray -quality 90 jpeg_grey.jpg
convert base.miff -colors 16 gif16.gif
convert base.miff -colors 64 -interlace GIF gif_interlaced.gif
convert base.miff -colors 32 -transparent-color white -transparent white gif_transparent.gif
rm -f base.miff
