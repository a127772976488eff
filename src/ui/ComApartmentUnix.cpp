// SPDX-License-Identifier: MIT

#include "ComApartment.h"

// no COM here
ComApartment::ComApartment() = default;

ComApartment::~ComApartment() = default;
