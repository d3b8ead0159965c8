#pragma once

// --- ostrel: the resize edit, library parts' default parameters and the
// switch of an element's library part. Main thread only; changes need an
// undoable command or an event series.
#include "host/api/ElementsApi.h"
#include "host/api/HostErrors.h"
#include "host/api/HostExport.h"
#include "host/api/HostTypes.h"

#include <cstdint>
#include <vector>

namespace kvhost {

enum EditKind : int32_t
{
    Edit_Resize = 5
};

// A resize scales about `origin` by |end - origin| / |begin - origin| in the
// plan (begin and end equal: the size stays).
struct EditRecord
{
    int32_t kind = Edit_Resize;
    Vector3 origin, begin, end;
};

// Edits objects and lamps: their position and box are scaled, and the
// parameters "A" and "B" of their parameter list take the box's sizes again.
// All or nothing: APIERR_BADID for a missing element, APIERR_BADELEMENTTYPE
// for another type, APIERR_BADPARS for begin on the origin or a ratio that is
// not finite, APIERR_NOTSUPPORTED for another kind of edit. The edited
// elements are reported as edited (4).
KVHOST_API int32_t EditElements(const std::vector<Guid>& guids, const EditRecord& edit);

// The default parameter list of library part `index` (from 1) of the
// project's library parts: their "params" in the project file, in the form of
// an element's "lib_params". APIERR_BADINDEX outside the list.
KVHOST_API int32_t GetLibraryPartDefaults(int32_t index, std::vector<LibParam>& params);

// Puts library part `index` and the parameters into the element record (for
// a ChangeElement after it); GetLibPart then answers that part.
KVHOST_API int32_t SetElementLibraryPart(Element& element, int32_t index, const std::vector<LibParam>& params);

} // namespace kvhost
