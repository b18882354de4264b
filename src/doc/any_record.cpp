#include "doc/any_record.h"

namespace doc {

Document AnyRecord::Fields() const {
  Document fields;
  // A document just encoded always parses.
  (void)FromBson(*ToBson(), fields);
  return fields;
}

}  // namespace doc
