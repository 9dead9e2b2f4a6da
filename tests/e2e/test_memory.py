"""Peak memory of a run does not grow with the number of frames: only the
current and the previous frame are held, frame 0 waits on disk."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import E2ECase, peak_rss_kb, scenes, write_numbered

# Page-level noise of the allocator and the C library; a frame held in
# memory costs about 64 KB of pixels, and all 40 would cost 2.5 MB more.
SLACK_KB = 1024


class PeakMemory(E2ECase):
    def test_peak_memory_does_not_grow_with_the_frame_count(self):
        work = self.scratch()
        # Distinct pictures, so every frame is a real delta with a new palette.
        pictures = scenes(400, 300, 8)
        write_numbered(work, "BLY", [pictures[i % 8] for i in range(40)])
        peaks = {}
        for count in (5, 40):
            peaks[count] = peak_rss_kb([str(count), "bly", "out%d" % count], work)
        self.assertLessEqual(peaks[40], peaks[5] + SLACK_KB,
                             "peak RSS %d KB for 40 frames against %d KB for 5" % (peaks[40], peaks[5]))
        print("\npeak RSS: 5 frames %d KB, 40 frames %d KB" % (peaks[5], peaks[40]))


if __name__ == "__main__":
    unittest.main()
