/*
 * Keeps both sets of colour routines in one constant table and a process-wide flag that picks
 * between them.
 */
#include "colour/colour_forms.h"

#include "colour/colour_internal.h"
#include "colour/colour_match.h"

namespace {

// Row order is fixed by colour_forms: 0 fast, 1 plain.
const ColourForms FORMS[2] = {
    {"fast", closest_colour, threshold_pass_fast, fit_pixel_fast, fit_pixels_fast, true},
    {"plain", closest_colour_plain, threshold_pass_plain, fit_pixel_plain, fit_pixels_plain, false},
};

bool reference_chosen = false;

}  // namespace

const ColourForms& colour_forms(bool reference) { return FORMS[reference ? 1 : 0]; }

// References handed out earlier keep their old row.
void colour_use_reference_forms(bool reference) { reference_chosen = reference; }

const ColourForms& chosen_colour_forms() { return colour_forms(reference_chosen); }
