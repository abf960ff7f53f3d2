#pragma once
// The custom drop sound: choosing the file and checking it.
