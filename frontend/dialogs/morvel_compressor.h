// The Morvel compressor dialog: its template, its switch table and its rules.
#pragma once
#include <string>

#include "frontend/dialogs/compressor_form.h"

namespace tov::frontend {

// Gives the shared compressor form its Morvel side: the constructor hands kMorvelCompressor, the
// job and the caller's switch and hint strings to CompressorForm, and the overrides supply the
// template and Morvel's own rules for reading, writing, clicks, answers and enabling.
const DialogTemplate &morvel_compressor_template();
extern const CompressorKind kMorvelCompressor;

class MorvelCompressorForm : public CompressorForm {
 public:
  MorvelCompressorForm(CompressorJob job, std::string &switches, std::string &hint, std::string path)
      : CompressorForm(kMorvelCompressor, std::move(job), switches, hint, std::move(path)) {}
  const DialogTemplate &dialog_template() const override { return morvel_compressor_template(); }
  FormReply answer(int id, int index, const std::string &name) override;

 protected:
  void read(SwitchReader &reader) override;
  std::string write(FormReply &refusal) const override;
  FormReply click(int id) override;
  void update_enabling() override;
};

}  // namespace tov::frontend
