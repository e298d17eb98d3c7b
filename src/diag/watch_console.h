// What a person sees of a watch: its first line, a line per bad moment and
// per full test, the status line on a terminal (the time watched and left,
// the full tests, the last minute's loss), a full test's result, and the
// summary at the end. The watch tells; this says.
#ifndef DIAG_WATCH_CONSOLE_H_
#define DIAG_WATCH_CONSOLE_H_

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

#include "diag/run.h"
#include "diag/status_line.h"
#include "diag/watch.h"

namespace diag {

class WatchConsole : public WatchObserver {
 public:
  // |supportContact| (may be empty) ends the summary, as it ends a run.
  WatchConsole(std::ostream& out, StatusDisplay& status,
               std::string supportContact);

  void Began(const WatchRecord& record) override;
  void Progress(const WatchProgress& progress) override;
  void MomentBegan(const WatchRecord& record, const BadMoment& moment) override;
  void MomentEnded(const WatchRecord& record, const BadMoment& moment) override;
  RunObserver* CaptureBegan(int64_t number, std::time_t when) override;
  void CaptureEnded(const Report& report, const WatchCapture& capture) override;
  void Ended(const WatchRecord& record, const WrittenReports& files) override;

 private:
  // Shows, on a terminal, which phase of a full test runs.
  class CaptureStatus : public RunObserver {
   public:
    explicit CaptureStatus(StatusDisplay& status) : status_(status) {}
    void Start(int64_t number) {
      number_ = number;
      phase_ = Phase::kControl;
    }
    void PhaseBegan(Phase phase, int64_t /*size*/) override {
      phase_ = phase;
      show();
    }
    void Tick() override { show(); }

   private:
    void show();
    StatusDisplay& status_;
    int64_t number_ = 0;
    Phase phase_ = Phase::kControl;
  };

  // A regular line, in place of the status line, wrapped at the report's
  // width with a hanging indent.
  void line(const std::string& text);

  std::ostream& out_;
  StatusDisplay& status_;
  std::string supportContact_;
  CaptureStatus capture_;
};

}  // namespace diag

#endif  // DIAG_WATCH_CONSOLE_H_
