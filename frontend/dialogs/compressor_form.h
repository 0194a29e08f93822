// What the Vemo and the Morvel compressor dialogs share: the output group, the peak
// radios, de-interlacing, the sound formats, the scaling-type popup, the buttons, and
// the way a finished dialog turns into the compressor's command or batch lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/actions.h"
#include "frontend/dialogs/form_text.h"
#include "frontend/dialogs/tool_form.h"
#include "frontend/launcher.h"

namespace tov::frontend {

// Control identifiers both compressor dialogs use.
enum CompressorId : int {
  kCompressorOk = 1,
  kCompressorCancel = 2,
  kOutputName = 500,
  kOutputBrowse = 501,
  kAutoOverwrite = 502,
  kHintField = 521,
  kPeakMultiple = 523,
  kPeakBytes = 524,
  kPeakMultipleField = 525,
  kPeakBytesField = 526,
  kScalingType = 575,  // its state's selected holds the scaling type
  kDefaultsButton = 600,
  kHelpButton = 601,
  kFaqButton = 602,
  kBatchButton = 620,
  kOutputGroup = 1500,
};

// The sound-format check boxes, in switch order.
constexpr int kSoundFormats[] = {561, 562, 563, 564};

// The three scaling types of the "Scaling type..." popup.
constexpr const char *kScalingTypes[] = {"Highest quality (bi-cubic)", "Medium quality (bi-linear)",
                                         "Low quality (dupes or drops pixels)"};

// The identifiers of the input video group, which the two dialogs number differently.
struct InputVideoIds {
  int contrast, smooth, black_clamp, brightness, gamma, denoise, blended, even_lines, odd_lines;
  const char *deinterlace_label;
};

// The template pieces both dialogs lay out alike: the input video group at the top
// right, the sound formats at (x, y), and the buttons at y with OK's label.
// The start of a compressor template: the output group and the compression group of the
// given height with its data-rate, peak and key-frame rows (and "Compress losslessly").
DialogTemplate compressor_template(const char *name, const char *caption, int height, int compression_height,
                                   bool lossless);
void add_input_video_group(DialogTemplate &dialog, const InputVideoIds &ids);
void add_sound_formats(DialogTemplate &dialog, int x, int y, int column);
void add_buttons(DialogTemplate &dialog, const char *ok_label, int y);

// What a compressor dialog works on.
struct CompressorJob {
  std::string input;               // the selected name (after the sequence question)
  std::vector<std::string> names;  // batch mode: every selected name
  bool batch = false;
};

// What tells the two compressor dialogs apart.
struct CompressorKind {
  const char *caption;       // the title's start and the launcher's tool title
  const char *tool;          // the program's name in a batch line
  size_t output_type;        // of the output names and the save chooser
  const char *browse_title;  // the save chooser's title
  const char *defaults;      // the stored switches after "&Defaults"
  const char *faq_page;
  ToolCommand (*command)(const std::string &input, const std::string &output, const std::string &switches,
                         const std::string &hint, uint64_t owner);
};

// The peak radios from "M" (a fraction, 3/1 when missing): up to 10 as "%.1f" into the
// multiple field, above as the whole quotient into the bytes field.
void read_peak(FormControls &controls, SwitchReader &reader);
// " /m" with the chosen peak field's text, written even when empty.
SwitchValue peak_switch(const FormControls &controls);

// De-interlacing from ";": (value & 7) 1 checks even, 2 checks odd; bit 8 checks blended.
void read_deinterlace(FormControls &controls, int32_t value, int even, int odd, int blended);
// " /;" with odd 2, else even 1, plus 8 for blended; nothing when 0.
void write_deinterlace(const FormControls &controls, int even, int odd, int blended, std::vector<SwitchValue> &out);

// The sound format from "B" and "C": B 8 or 16 picks the pair, C 2 its second entry;
// without B a C picks the 8-bit pair; neither picks none.
void read_sound_format(FormControls &controls, SwitchReader &reader);
// " /b8 /c1" and the like for the checked format.
void write_sound_format(const FormControls &controls, std::vector<SwitchValue> &out);

// A text field that maps one to one onto a switch.
struct TextSwitch {
  char letter;
  int id;
};
// Each field from its switch (empty when missing).
void read_fields(FormControls &controls, SwitchReader &reader, std::initializer_list<TextSwitch> fields);
// Each field's switch when its trimmed text is not empty, as switch_text writes it (a
// value holding a double quote is left out).
void write_fields(const FormControls &controls, std::initializer_list<TextSwitch> fields,
                  std::vector<SwitchValue> &out);

// A number switch written only when value is not 0.
void write_if_nonzero(char letter, int64_t value, std::vector<SwitchValue> &out);

// The rules both compressor dialogs follow; a subclass gives its switch table and the
// rules of its own controls.
class CompressorForm : public ToolForm {
 public:
  // switches and hint are the stored switch string and the hint text, both updated by
  // every apply; path is the current folder.
  CompressorForm(const CompressorKind &kind, CompressorJob job, std::string &switches, std::string &hint,
                 std::string path);

  void init() override;
  FormReply command(int id) override;
  FormReply answer(int id, int index, const std::string &name) override;

  // After an apply: the input and the output, each in quotes when it holds a blank; in
  // batch mode the output is the output folder and the input is empty.
  const std::string &input() const { return input_; }
  const std::string &output() const { return output_; }
  const CompressorJob &job() const { return job_; }

  // The command that "OK" starts.
  ToolCommand launch_command(const std::string &hint_argument, uint64_t owner) const;
  // The lines "Ba&tch" sends after its "cd": one, or one per selected name in batch mode.
  std::vector<std::string> batch_lines(const std::string &hint_argument) const;

 protected:
  // The switch table's last column on the stored switches.
  virtual void read(SwitchReader &reader) = 0;
  // The switch string from the controls, in the table's order. A name field's name that
  // cannot be passed on is left out, and refusal becomes the notice naming it.
  virtual std::string write(FormReply &refusal) const = 0;
  // A click on one of the dialog's own controls.
  virtual FormReply click(int id) = 0;
  // The enabling that follows from the dialog's own radios and boxes (the data-rate and
  // peak fields are done).
  virtual void update_enabling() = 0;

 private:
  // Rebuilds the stored switches and the hint text; false when no output name was given.
  bool apply();

  const CompressorKind &kind_;
  CompressorJob job_;
  std::string &switches_;
  std::string &hint_;
  std::string path_;
  std::string input_, output_;
  FormReply refusal_;  // of the last apply: the notice naming a name that write left out
};

}  // namespace tov::frontend
