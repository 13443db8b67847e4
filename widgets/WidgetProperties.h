#pragma once

namespace kv {

// Makes the widgets of this folder known to the property facade beyond
// their Qt properties (the grid's GridColors.X); idempotent, called by
// the widgets when they are created.
void registerWidgetProperties();

}  // namespace kv
