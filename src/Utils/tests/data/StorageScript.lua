print("unit")
