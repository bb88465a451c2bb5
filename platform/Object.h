#pragma once
// The root of the class hierarchy that the cache stores: anything a TCache holds derives from
// TObject, so the cache can own and free objects whose concrete type only the derived cache knows.

#include "Export.h"

namespace bcd {

class BCD_PLATFORM_API TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;

    // Objects have identity: the cache finds an entry by the object's address, so copying one
    // would make two objects that look alike but are not the same entry.
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    TObject(TObject&&) = delete;
    TObject& operator=(TObject&&) = delete;
};

}  // namespace bcd
