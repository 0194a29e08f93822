// An independent reference model of the audio encoder's decisions, written in double
// precision from the codec's description rather than from the encoder's code: the band
// quantisers the psychoacoustic model picks, the coefficient values and the runs. It
// also reads packets back into those decisions with its own bit reader, so a test can
// compare the two exactly.
//
// Double precision and the encoder's 32-bit floats can land on different sides of a
// decision boundary (a rounding half, a noise-against-threshold test, a phase near ±π).
// The model therefore marks every decision it takes within a small margin of such a
// boundary as a tie; the test allows a difference only there and counts those cases.
#pragma once

#include <cstdint>
#include <vector>

namespace tov::model {

// One run as the packet codes it: an explicit run index, or none (a single group).
struct Run {
  int index;  // -1: one group of 8 coefficients
  int width;
  bool operator==(const Run &) const = default;
};

// The decisions of one pass (one channel with DCT coding, all samples with DFT coding).
struct PassDecisions {
  double coef0 = 0;
  double coef1 = 0;
  std::vector<int> quantisers;     // per band
  std::vector<int32_t> values;     // per coefficient; entries 0 and 1 unused
  std::vector<Run> runs;           // from coefficient 2 on (read from packets)
  std::vector<uint8_t> band_tie;   // model only: the band's quantiser is within the margin
  std::vector<uint8_t> value_tie;  // model only: the coefficient's value is within the margin
};

struct CodecShape {
  uint32_t frame;      // samples per channel per packet
  uint32_t transform;  // N
  uint32_t passes;
  uint32_t half_rate;
  uint32_t bands;
  uint32_t frame_bytes;
  uint32_t overlap_bytes;
  std::vector<uint32_t> bins;  // B + 1 entries, band 0 from bin 0
};

CodecShape codec_shape(uint32_t rate, uint32_t channels, bool dct);

// Reads a packet into its decisions; returns false when the packet does not end where
// its bit stream ends (after padding to a whole 32-bit word).
bool parse_packet(const CodecShape &shape, bool dct, const std::vector<uint8_t> &packet,
                  std::vector<PassDecisions> *passes);

// The runs the coding rules give for the values of coefficients 2 .. N − 1.
std::vector<Run> code_runs(const std::vector<int32_t> &values);

// The encoder as a model: the same input protocol, decisions instead of a packet.
class EncoderModel {
 public:
  EncoderModel(uint32_t rate, uint32_t channels, bool dct);

  const CodecShape &shape() const { return shape_; }

  // Where the next samples go and how many bytes are wanted.
  int16_t *input() { return input_.data() + (first_ ? 0 : shape_.overlap_bytes / 2); }
  uint32_t wanted() const { return first_ ? shape_.frame_bytes : shape_.frame_bytes - shape_.overlap_bytes; }

  // Runs the model on the frame. Where a band's quantiser is a tie, coded[p] (when
  // given) supplies the quantiser the coefficients are checked against, so one tie
  // does not spread into the band's coefficients.
  std::vector<PassDecisions> encode(int level, uint32_t input_bytes, const std::vector<PassDecisions> *coded);

 private:
  void load(uint32_t pass, uint32_t available, std::vector<double> *x) const;
  std::vector<int> quantisers(uint32_t pass, double t, const std::vector<double> &spectrum, std::vector<uint8_t> *tie);
  void code(const std::vector<double> &coefs, const std::vector<int> &q, double t, PassDecisions *out) const;

  CodecShape shape_;
  uint32_t channels_;
  bool dct_;
  bool first_ = true;
  double model_offset_;
  std::vector<int16_t> input_;
  std::vector<double> abs_threshold_;  // per coefficient, dB
  std::vector<double> band_min_;       // per band
  std::vector<double> spread_norm_;    // per band
  // Per pass: magnitude and phase one and two frames back, and how many more frames a
  // phase that sat within the margin of ±π still takes part in a prediction.
  struct History {
    std::vector<double> mag1, phase1, mag2, phase2;
    std::vector<int> phase_tie;
  };
  std::vector<History> history_;
};

}  // namespace tov::model
