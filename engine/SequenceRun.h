#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "imageio/Status.h"

// How a frame without a trimap of its own gets one from the frame before.
enum class Propagation { Flow, Difference };

// A folder of images or an image sequence to matte: the frames, their trimaps
// (the same base name, any image format), where the mattes go, and how.
struct SequenceOptions {
    std::string frames;
    std::string trimaps;
    std::string out;
    Propagation propagation = Propagation::Flow;
    float threshold = 15.0f;  // levels per channel, for Propagation::Difference
    bool quality = false;
    bool resume = false;  // frames whose matte exists and reads are not done again
    int shard = 1;        // this machine takes every shards-th item from the shard-th
    int shards = 1;
    int jobs = 0;  // items at once; 0: one per core the process may use
};

// One unit of work: an independent image, or a shot (a folder whose frames do
// not all have a trimap) done in frame order, each frame's trimap propagated
// from the one before where it has none. A shot never splits.
struct SequenceItem {
    std::string shot;                 // the subfolder, or empty for the top folder
    std::vector<std::string> frames;  // file names in natural order (frame2 before frame10)
    bool chain = false;
};

// What a run did.
struct SequenceSummary {
    int done = 0;
    int skipped = 0;
    int failed = 0;
    double seconds = 0.0;
    std::vector<std::string> failures;  // a line for each skipped or failed frame
    bool ok() const { return skipped == 0 && failed == 0; }
};

// True when `a` comes before `b` in natural order: runs of digits compare as
// numbers ("frame2" before "frame10"), the rest character by character.
bool naturalLess(const std::string& a, const std::string& b);

// The items of this machine's shard: the images of the frames folder and of
// each subfolder (a shot), in natural order. Fails, with the reason, for a
// frames folder that cannot be listed.
Status planSequence(const SequenceOptions& options, std::vector<SequenceItem>& items);

// Mattes the items, `jobs` at a time, each matte written (completely or not at
// all) to the output folder under the frame's shot and base name as PNG. A
// frame with neither a trimap nor a previous result, and a frame that fails,
// is reported and skipped; the run goes on. `report` receives one line per
// frame (from any thread, one at a time); `cancel` stops the run between
// frames.
SequenceSummary runSequence(const SequenceOptions& options,
                            const std::function<void(const std::string&)>& report = {},
                            const std::atomic<bool>* cancel = nullptr);

// The headless command: quillfen --sequence FRAMES --trimaps TRIMAPS --out OUT
// [--propagate flow|difference] [--threshold T] [--quality] [--resume]
// [--shard K/N] [--jobs N]. Progress lines on standard error, the summary
// line on standard output; 0 when every frame succeeded, else 1.
int runSequenceCommand(const std::vector<std::string>& arguments);
