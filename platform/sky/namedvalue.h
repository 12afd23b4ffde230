#pragma once
// One name of an object's named values (HasFloat/GetFloat/SetFloat and the int forms), as an editor lists
// them. The classes that answer names by table hand out their table in this form (GetNamedValues), so a
// list of controls is made from the same names the lookups answer.
namespace orvel::sky
{
struct NamedValue
{
    enum Kind : unsigned char
    {
        Float,
        Int,
        Bool, // an int name whose value is 0 or 1
    };
    const char* name;
    Kind kind;
    // Null, or the earlier name of the same list that reaches the same value in the same unit.
    const char* synonymOf = nullptr;
    // A name that can be set but that Has and Get do not answer (an older spelling kept for reading).
    bool setOnly = false;
};
} // namespace orvel::sky
