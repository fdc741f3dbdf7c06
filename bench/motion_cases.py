"""Bytes the caller gets per step of each motion of the band (-m NAME),
with the terminal's line editing and without it, beside the slide's: no
motion should cost more a step than the slide does."""

import libraries
from marquee_cases import STEP_MS, Scroller
from table import Row, figure

MOTIONS = ("slide", "right", "bounce", "reveal", "typewriter", "still")
BAND_WIDTH = 41  # the default band, columns 20 to 60


def pass_steps(motion, slide_steps):
    """A pass's steps: the slide's for every motion but bounce, which goes
    both ways and rests at its turn (motion_frames.h)."""
    if motion != "bounce":
        return slide_steps
    length = len(libraries.MARQUEE_MESSAGE)
    return 2 * (BAND_WIDTH - min(0, BAND_WIDTH - length)) + BAND_WIDTH // 2


class MotionScroller(Scroller):
    def __init__(self, tools, library, text_right, motion):
        super().__init__(tools, library, text_right)
        self.module = [*self.module, "-m", motion]


def motion_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    rows = []
    for text_right, label in ((False, "over a blank row"), (True, "text right of the band")):
        slide_steps = Scroller(tools, library, text_right).pass_steps(folder)
        costs = {}
        for motion in MOTIONS:
            scroller = MotionScroller(tools, library, text_right, motion)
            steps = pass_steps(motion, slide_steps)
            costs[motion] = (scroller.pass_bytes_per_step(steps), scroller.pass_bytes_per_step(steps, ["--no-line-editing"]))
        slide_edit, slide_plain = costs["slide"]
        for motion in MOTIONS:
            edit, plain = costs[motion]
            steps = pass_steps(motion, slide_steps)
            rows.append(Row(f"motion {motion}, {label}, pass of {steps} steps: B/step with line editing",
                            figure(edit, "B/step"), figure(slide_edit, "B/step (slide)"), edit / slide_edit,
                            "<= the slide's", edit <= slide_edit + 1e-9))
            rows.append(Row(f"  the same with --no-line-editing", figure(plain, "B/step"),
                            figure(slide_plain, "B/step (slide)"), plain / slide_plain, "<= the slide's",
                            plain <= slide_plain + 1e-9))
    return rows
