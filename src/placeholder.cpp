namespace qorvex { int placeholder_area_core = 0; }
