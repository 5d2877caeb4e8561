// Replaced by the list machinery.
