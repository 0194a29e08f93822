// Entry point of the front end.
#include <cstdio>

int main() {
  std::fputs("usage: tovvideo [file]\n", stdout);
  return 0;
}
