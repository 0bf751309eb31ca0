#include "vz-records/previews.h"

namespace vz::records::previews {

void cap_fix_preview(Preview& preview) {
    if (preview.rows.size() > fix_preview_rows) preview.rows.resize(fix_preview_rows);
}

}  // namespace vz::records::previews
