#pragma once
// Work of a command that can last: reading the typed matrices, generating
// data, computing, preparing the result for showing. A command hands it to
// its dialog's RunLongWork; the host decides where it runs. The Qt host runs
// it off the window's thread, keeps the window painting, shows a busy cursor
// and, after a while, a progress dialog with a Cancel button; the headless
// host runs it in place. Either gives it a cancel flag (matrix/Cancellation.h).
//
// The work touches no control and no member the window's thread may touch
// meanwhile: it reads the texts the command read before (nothing runs on the
// window's thread until the work shows a box), computes into locals, and the
// command writes its fields after RunLongWork returns. Its message boxes (the
// engine's refusals) still appear in order, on the window's thread.

#include <functional>

enum class WorkStep { Reading, Generating, Computing, Showing };

// What the progress dialog says of a step.
const char* WorkStepText(WorkStep step);

// Told by the work as it goes from step to step; from the work's thread.
class CWorkProgress {
public:
    virtual ~CWorkProgress() = default;
    virtual void Step(WorkStep step) = 0;
};

using LongWork = std::function<void(CWorkProgress& progress)>;

// Runs work where it is called, as the headless host does.
void RunInPlace(const LongWork& work);
