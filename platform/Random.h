#pragma once
// Placeholder: filled in with the window work.
