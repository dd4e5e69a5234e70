#pragma once

#include <memory>

#include "convert/matrix/zone_collector.h"
#include "convert/piece_summary.h"
#include "convert/read/piece_format.h"

namespace listing2od {

// The zones of a listing as its pieces show them: each thread collects those
// of the pieces it reads, and adds them to the whole once it has read its last.
class ZoneFormat final : public PieceFormat {
public:
  using Result = PieceResult;

  class Converter {
  public:
    explicit Converter(ZoneFormat& format) noexcept : format_(format) {}

    template <class Read>
    PieceSummary convert(const PiecePlace&, Result&, PieceHandOver&, Read read) noexcept {
      return read(zones_);
    }
    void finish() { format_.zones_.merge(zones_); }

  private:
    ZoneFormat& format_;
    ZoneCollector zones_;
  };

  // Adds the zones that the listing's conversion reads to `zones`.
  explicit ZoneFormat(ZoneCollector& zones) noexcept : zones_(zones) {}

  // Pieces grow, as a table's do: they hold nothing but their text.
  PieceCutting cutting() const noexcept override { return {false, false, true}; }
  std::unique_ptr<PieceResult> newResult() const override { return std::make_unique<Result>(); }
  bool put(PieceResult&, const PiecePlace&, std::int64_t) noexcept override { return true; }

private:
  ZoneCollector& zones_;
};

}  // namespace listing2od
