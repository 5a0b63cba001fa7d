#pragma once

// What assistive technology reads of our single-line text fields. Qt Quick 6.4 gets a masked
// field wrong: once a field is a password edit it drops the field's `Accessible.name`, and it
// hands the field's text to every accessibility client in clear. A field that declares a
// string property `accessibleName` (BrandTextField, the settings form's fields) is read
// through an interface of ours instead: that name, and the text as the field shows it (the
// bullets of a masked field), with the password role while it masks.
namespace FieldAccessible {
// Call once, after the application object exists and before any view loads: interfaces made
// before it stay Qt Quick's.
void install();
}
