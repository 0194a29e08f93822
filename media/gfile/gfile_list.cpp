// Opening a list file or a numbered sequence as one GFile: every member is opened once to
// learn the list's size, rate, sound, alpha and frame count.
#include <algorithm>
#include <cstring>

#include "gfile_internal.h"
#include "list_file.h"

namespace tov {

namespace {

// More entries than this make a list that could not be read in any sensible time.
constexpr uint32_t kListMembersMax = 100000;

// Adds what one member tells about the list.
void take_member(GFile &list, const GFile &member, bool first) {
  list.depth = std::max(list.depth, member.depth);
  list.source_width = std::max(list.source_width, member.scaled_width);
  list.source_height = std::max(list.source_height, member.scaled_height);
  if (first) {
    list.source_rate_numerator = member.output_rate_numerator;
    list.source_rate_denominator = member.output_rate_denominator;
  }
  list.has_sound |= member.has_sound;
  list.has_alpha |= member.has_alpha;
  list.frames = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(list.frames) + member.output_frames,
                                                         UINT32_MAX));
  list.file_size += member.file_size;
}

}  // namespace

GFile *gfile_open_member(const GFile &list, const char *name, uint32_t start, uint32_t end) {
  const uint32_t *rates = list.rates_given;
  return GFileOpen(name, list.member_flags, static_cast<int32_t>(rates[0]), static_cast<int32_t>(rates[1]),
                   static_cast<int32_t>(rates[2]), static_cast<int32_t>(rates[3]), list.scale_width_given,
                   list.scale_height_given, 0, 0, 0, 0, static_cast<int32_t>(start), static_cast<int32_t>(end), 65536,
                   0, 256, 0, 0, 2, nullptr, "", list.callback);
}

bool gfile_open_list(GFile &file, const char *name) {
  std::strcpy(file.name, name);
  if (std::strchr(name, '?') == nullptr) {
    file.list.list_file = TOVFileOpen(4096, name, TOVFILE_READ);
    if (file.list.list_file == nullptr) return false;
  }
  std::strcpy(file.type_text, "List");
  file.type_code = GFILE_LIST;  // from here on the list reports its own errors
  for (uint32_t members = 0;; ++members) {
    char member_name[kListNameMax + 1];
    uint32_t start = 0;
    uint32_t end = 0;
    const ListEntry entry = list_next_name(walk_of(file), ListMode::kPicture, member_name, start, end);
    if (entry == ListEntry::kError || members >= kListMembersMax) {
      gfile_open_error(file.callback, name);
      return false;
    }
    if (member_name[0] == 0) break;
    gfile_report(file, TOV_MESSAGE_PROGRESS, "Opening %s...", member_name);
    GFile *member = gfile_open_member(file, member_name, start, end);
    if (member == nullptr) return false;  // the member has reported why
    take_member(file, *member, members == 0);
    GFileClose(member);
  }
  if (file.frames == 0) {
    gfile_report(file, TOV_MESSAGE_ERROR, "%s", "No files in the list file.");
    return false;
  }
  // The members have scaled and de-interlaced themselves and already run at the list's
  // rate: the list takes their frames as they come. The rates given stay for the members
  // opened while reading; the list's own input rate is its members' output rate.
  file.scale_width_given = 0;
  file.scale_height_given = 0;
  file.deinterlace_mode = 0;
  list_rewind(walk_of(file));
  return true;
}

}  // namespace tov
