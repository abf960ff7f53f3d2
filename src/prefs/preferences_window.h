#pragma once
// The preferences window: every control, its texts and its first state.
