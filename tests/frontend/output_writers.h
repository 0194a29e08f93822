// Every writer of the suite's outputs, each driven to write one small output under a given
// name, with what it reported: the still, Flic and AVI outputs, the list editor, the
// settings file, the compressor and the mixer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "frontend/dialogs/list_editor.h"
#include "frontend/fake_ui.h"
#include "platform/profile.h"
#include "tov_ogfile.h"
#include "tov_vemomake.h"

namespace tov::test {

// What a writer did: whether it says the output was written, and the messages it gave.
struct Outcome {
  bool written = false;
  std::vector<std::string> messages;
};

inline std::vector<std::string> &messages_given() {
  static std::vector<std::string> messages;
  return messages;
}
inline uint8_t keep_message(const char *text, int32_t) {
  if (text != nullptr) messages_given().emplace_back(text);
  return 0;
}
inline int32_t keep_status(int32_t code, void *, const char *text) {
  if (code == 2 && text != nullptr) messages_given().emplace_back(text);
  return 0;
}

// One frame of 4 × 2 pixels through the conversion output; output_flags 1 for 8-bit
// frames with a palette, 0 for 32-bit pixels.
inline Outcome write_one_frame(const std::string &name, uint32_t output_flags) {
  messages_given().clear();
  OGFile *out = OGFileCreate(0, name.c_str(), 1, 15, 1, 4, 2, 4, keep_message, OGFILE_NEVER_ASK, output_flags);
  bool written = false;
  if (out != nullptr) {
    const std::vector<uint8_t> pixels(4 * 2 * 4, 9), palette(768, 0);
    OGFilePut(out, pixels.data(), palette.data());
    written = OGFileClose(out) > 0;
  }
  return {written, messages_given()};
}

inline Outcome write_still(const std::string &name) { return write_one_frame(name, 0); }
inline Outcome write_flic(const std::string &name) { return write_one_frame(name, 1); }
inline Outcome write_avi(const std::string &name) { return write_one_frame(name, 0); }

// A new list of one entry saved under name by the list editor.
inline Outcome write_list(const std::string &name) {
  FakeUi ui;
  frontend::ListEditor list(ui, {[&](const std::string &) { return std::optional(name); }, {}});
  list.open({"clip.bmp"});
  const bool written = list.save_as();
  return {written, ui.texts()};
}

// A setting stored in the settings file named name; each call stores a new value, so that
// every call rewrites the file.
inline Outcome write_settings(const std::string &name) {
  static int serial = 0;
  const char *before = std::getenv("TOV_PROFILE");
  const std::optional<std::string> kept = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TOV_PROFILE", name.c_str(), 1);
  const bool written = platform::profile_set_string("Output", "Written", std::to_string(++serial).c_str());
  if (kept) ::setenv("TOV_PROFILE", kept->c_str(), 1);
  else ::unsetenv("TOV_PROFILE");
  return {written, {}};
}

// A one-frame Vemo file of 16 × 16 pixels, without sound.
inline Outcome write_vemo(const std::string &name) {
  messages_given().clear();
  VemoMakeSetMaxCPUs(1);
  VemoMakeHandle *handle = VemoMake(name.c_str(), 16 * 4, 16, 16, 1, 0, 0, 15, 1, 0, nullptr, 2, keep_status);
  if (handle == nullptr) return {false, messages_given()};
  const std::vector<uint8_t> pixels(16 * 16 * 4, 0x80);
  VemoMakePutVideo(handle, 600, 4000, 1, pixels.data());
  const bool written = VemoMakeClose(handle, 0) > 0;
  return {written, messages_given()};
}

// The mixer's input: a one-frame Vemo file made once, in a folder every user may read, so
// that a writer run as another user finds it ready and makes nothing of its own first.
inline const std::string &mixer_input() {
  static const TempDir folder;
  static const std::string input = [] {
    const std::string name = folder.file("in.vmo");
    if (!write_vemo(name).written || ::chmod(folder.path().c_str(), 0755) != 0 || ::chmod(name.c_str(), 0644) != 0)
      std::abort();
    return name;
  }();
  return input;
}

// A one-frame Vemo file copied by the mixer, with a descriptor that changes no track.
inline Outcome write_mixed(const std::string &name) {
  const std::string &input = mixer_input();
  messages_given().clear();
  VemoMakeTrack descriptor{9, 11025, 16, 1, 30, 0, nullptr};
  const bool written = VemoMix(input.c_str(), name.c_str(), 0, 0, 0, 0, 1, &descriptor, keep_status) > 0;
  return {written, messages_given()};
}

struct Writer {
  const char *extension;
  Outcome (*write)(const std::string &name);
  // What the writer says when it refuses name as its output.
  std::vector<std::string> (*refusal)(const std::string &name);
  // The compressor and the mixer keep their result under "<name>.tmp" when they may not
  // replace name, and take paths of at most 251 bytes only, so that with ".tmp" they fit
  // a 256-byte field.
  bool keeps_result_beside = false;
};

inline std::vector<std::string> says_nothing(const std::string &) { return {}; }

// The writers that put a temporary file in place over their output.
inline const Writer kRenamingWriters[] = {
    {".png", write_still, says_nothing},
    {".flc", write_flic, [](const std::string &) -> std::vector<std::string> { return {"Error creating the output flic."}; }},
    {".avi", write_avi,
     [](const std::string &) -> std::vector<std::string> { return {"Error creating the output AVI file."}; }},
    {".lst", write_list,
     [](const std::string &name) -> std::vector<std::string> {
       return {"The list file \"" + name + "\" could not be saved; the list is kept as it is."};
     }},
    {".ini", write_settings, says_nothing},
};

inline std::vector<std::string> vemo_refusal(const std::string &name) {
  return {"Vemo couldn't overwrite, '" + name + "', so the new Vemo file is called: '" + name + ".tmp'."};
}

inline const Writer kVemoWriters[] = {
    {".vmo", write_vemo, vemo_refusal, true},
    {".vmx", write_mixed, vemo_refusal, true},
};

}  // namespace tov::test
