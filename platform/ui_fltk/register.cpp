// Makes the FLTK form the window back end of a library that links this back end whole
// (libtovutil.so): registered when the library loads, made only on first need.
#include "platform/ui_fltk/ui_fltk.h"

namespace {

const bool kRegistered = [] {
  tov::platform::ui_use_fltk();
  return true;
}();

}  // namespace
