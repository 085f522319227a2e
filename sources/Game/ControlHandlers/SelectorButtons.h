#pragma once
// STAND-IN: what the on-foot, driving and jetpack control handlers do with the HUD carousels'
// buttons, until the control handlers take the HUD's button events themselves: select the
// weapon of the event's value (7), select the power of its value (8), reload (9), use the
// selected power (10), next and previous weapon (11, 13) and power (12, 14), on the release
// (phase 2; reload in any phase), for the current player while its controls are not locked and
// no cinematic plays; and the money button (29), which makes the money total opaque again. The
// control handlers replace this file and its source.

// Listens for the button events from now on (once; later calls do nothing), or no more.
void RegisterSelectorButtons();
void UnregisterSelectorButtons();
