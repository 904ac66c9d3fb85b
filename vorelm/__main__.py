from vorelm import full_version

if __name__ == "__main__":
    print(full_version())
