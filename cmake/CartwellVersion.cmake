# The program's version block is generated from project(VERSION) here.
