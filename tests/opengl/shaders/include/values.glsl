#pragma once
#include "values_defaults.glsl"

float PassValue()
{
    return BASE_VALUE + PASS_VALUE + EXTRA_VALUE;
}
