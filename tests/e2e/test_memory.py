"""Peak memory of a run does not grow with the number of frames: only the
current and the previous frame are held (and the frames under way, when
several workers share the frames), frame 0 waits on disk."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import E2ECase, peak_rss_kb, scenes, write_numbered

# Page-level noise of the allocator and the C library; a frame held in
# memory costs about 64 KB of pixels, and all 40 would cost 2.5 MB more.
SLACK_KB = 1024


# (workers, fewer frames, more frames): one frame at a time, and two
# workers, who have at most four frames under way, fewer than either count.
RUNS = [("/J1", 5, 40), ("/J2", 10, 40)]


class PeakMemory(E2ECase):
    def test_peak_memory_does_not_grow_with_the_frame_count(self):
        work = self.scratch()
        # Distinct pictures, so every frame is a real delta with a new palette.
        pictures = scenes(400, 300, 8)
        write_numbered(work, "BLY", [pictures[i % 8] for i in range(40)])
        for workers, fewer, more in RUNS:
            with self.subTest(workers=workers):
                peaks = {}
                for count in (fewer, more):
                    peaks[count] = peak_rss_kb([str(count), "bly", "out%d" % count, workers], work)
                self.assertLessEqual(peaks[more], peaks[fewer] + SLACK_KB, "peak RSS %d KB for %d frames against "
                                     "%d KB for %d" % (peaks[more], more, peaks[fewer], fewer))
                print("\npeak RSS %s: %d frames %d KB, %d frames %d KB" % (workers, fewer, peaks[fewer], more,
                                                                         peaks[more]))


if __name__ == "__main__":
    unittest.main()
