// The Vemo compressor dialog: its template, its switch table and its rules.
#pragma once
#include <string>

#include "frontend/dialogs/compressor_form.h"

namespace tov::frontend {

// Declares the Vemo compressor's dialog: the form class hands the shared CompressorForm its
// template and kind, and overrides the steps that load, save and react.
const DialogTemplate &vemo_compressor_template();
// A namespace-level const is private to its source file by default, so the definition needs this
// extern declaration in view.
extern const CompressorKind kVemoCompressor;

class VemoCompressorForm : public CompressorForm {
 public:
  VemoCompressorForm(CompressorJob job, std::string &switches, std::string &hint, std::string path)
      : CompressorForm(kVemoCompressor, std::move(job), switches, hint, std::move(path)) {}
  const DialogTemplate &dialog_template() const override { return vemo_compressor_template(); }

 protected:
  void read(SwitchReader &reader) override;
  std::string write(FormReply &refusal) const override;
  FormReply click(int id) override;
  void update_enabling() override;
};

}  // namespace tov::frontend
