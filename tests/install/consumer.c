/* A program from outside the project: writes a file through libtovutil's file interface,
 * reads it back bit by bit, and takes memory through libvemomake's hooks. */
#include <stdio.h>
#include <string.h>

#include "tov_file.h"
#include "tov_memory.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  TOVFile *out = TOVFileCreate(64, argv[1]);
  if (out == NULL || TOVFilePut32(out, 0x12345678u) != 4 || TOVFileClose(out) != 0) return 3;
  TOVFile *in = TOVFileOpen(64, argv[1], TOVFILE_READ);
  if (in == NULL) return 4;
  const uint32_t low = TOVFileGetBits(in, 12);
  const uint32_t rest = TOVFileGetBits(in, 20);
  TOVFileClose(in);
  if (low != 0x678u || rest != 0x12345u) return 5;
  char *block = tovmalloc(16);
  if (block == NULL) return 6;
  strcpy(block, "installed");
  puts(block);
  tovfree(block);
  return 0;
}
